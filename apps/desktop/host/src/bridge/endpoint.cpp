/*
 * Implements Endpoint. start builds the command queue first and gives no Endpoint when its threads
 * cannot start. handle checks each request in a fixed order (origin, malformed, framework
 * operation, table lookup) and answers refusals at once on the main thread. A command is pushed
 * with a closure that runs on a command thread and returns the framed text, which the queue hands
 * to `respond` on the main thread.
 */
#include "bridge/endpoint.hpp"

#include "bridge/frame.hpp"
#include "bridge/lanes.hpp"

namespace brisenvolt::host {

std::expected<std::unique_ptr<Endpoint>, std::string> Endpoint::start(Settings settings) {
  auto queue = CommandQueue::start(settings.to_main);
  if (!queue) return std::unexpected(queue.error());
  return std::unique_ptr<Endpoint>(new Endpoint(std::move(settings), *std::move(queue)));
}

Endpoint::Endpoint(Settings settings, std::unique_ptr<CommandQueue> queue)
    : table_(settings.commands),
      context_(std::make_shared<const Context>(std::move(settings.context))),
      origin_(std::move(settings.origin)),
      router_(settings.granted, std::move(settings.operations)),
      queue_(std::move(queue)) {}

void Endpoint::handle(Request request, void* window, Respond respond) {
  // Refusals carry no `unless`; an error frame ignores it in any case.
  const auto refuse = [&](std::string text) {
    respond(frame_reply(Reply{false, std::move(text)}, {}));
  };
  // The origin comes first, so a foreign request gets the origin error even when it is also
  // malformed.
  if (request.origin != origin_) return refuse(foreign_origin(request.name, request.origin));
  if (!request.malformed.empty()) return refuse(std::move(request.malformed));
  if (is_framework_operation(request.name)) {
    router_.handle(request, window,
                   [respond = std::move(respond), unless = request.unless](Reply r) {
                     respond(frame_reply(r, unless));
                   });
    return;
  }
  const Command* command = find_command(table_, request.name);
  if (command == nullptr) return refuse(command_not_found(request.name));
  // The lane is chosen here, on the main thread, from the payload before it is moved into the
  // closure.
  const Lane lane = command_lane(*command, request.payload);
  queue_->push(
      lane,
      [command, context = context_, payload = std::move(request.payload),
       unless = std::move(request.unless)](bool refused) {
        // A refused request becomes an error reply with kClosingText, framed like any other.
        const Reply reply = refused ? Reply{false, std::string(CommandQueue::kClosingText)}
                                    : run_command(*command, payload, *context);
        return frame_reply(reply, unless);
      },
      std::move(respond));
}

}  // namespace brisenvolt::host
