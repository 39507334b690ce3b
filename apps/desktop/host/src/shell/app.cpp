#include "shell/app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "bridge/endpoint.hpp"
#include "bridge/navigation.hpp"
#include "bridge/page_scripts.hpp"
#include "brisenvolt/json/value.hpp"
#include "brisenvolt/repo/git_children.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/scoped_env.hpp"

namespace brisenvolt::host::shell {

namespace {

// One pending reply to the page. Held by a responder on the main thread; whoever drops the last
// copy without answering still releases WebKit's reference.
struct PageReply {
  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> js;
  PageReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)),
        js(GObjectPtr<JSCContext>(static_cast<JSCContext*>(g_object_ref(c)))) {}
  ~PageReply() { webkit_script_message_reply_unref(reply); }
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
};

// The page's bridge posts each request to this handler as one JSON text, and gets the reply's
// text back.
constexpr std::string_view kMessageHandler = "brisenvolt";

std::string webkit_post() {
  return "(() => {\n    const handler = window.webkit.messageHandlers." +
         std::string(kMessageHandler) + ";\n    return handler.postMessage.bind(handler);\n  })()";
}

// Taken with its length, so that a NUL cannot cut it short.
Request read_message(JSCValue* value) {
  if (!jsc_value_is_string(value)) {
    Request request;
    request.malformed = "the bridge message is not a JSON text";
    return request;
  }
  const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(jsc_value_to_string_as_bytes(value),
                                                                &g_bytes_unref);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return read_request(std::string_view(data != nullptr ? data : "", size));
}

// How long git is given to end when the program ends, before it is killed: on SIGTERM it removes
// its own lock files.
constexpr std::chrono::milliseconds kGitGrace{1000};

// How long a command may still wait on a git child that was ended before the program ends without
// it. Only a process that left git's session can hold git's output open that long, and a command
// waiting on git holds no lock or temporary file of the program's own.
constexpr std::chrono::milliseconds kEndedGitWait{2000};

// Hands a call from a command thread to the main thread. One priority for all keeps their order.
void call_on_main(std::function<void()> call) {
  using Call = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Call*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Call(std::move(call)), [](gpointer data) { delete static_cast<Call*>(data); });
}

}  // namespace

struct App::Impl {
  AppContext context;
  std::vector<Plugin> plugins;
  std::function<void()> setup;
  CommandTable table;
  Context command_context;
  std::unique_ptr<Endpoint> endpoint;
  bool automation = false;
  bool closing = false;  // the window has gone; the commands are finishing

  GMainLoop* loop = nullptr;
  GObjectPtr<WebKitWebContext> web_context;
  GObjectPtr<WebKitUserContentManager> content;
  GObjectPtr<GtkWidget> window;   // owned from creation until destroyed
  WebKitWebView* view = nullptr;  // owned by the window

  Impl(AppContext ctx, std::vector<Plugin> plugs, CommandTable commands, Context command_ctx,
       std::function<void()> hook)
      : context(std::move(ctx)),
        plugins(std::move(plugs)),
        setup(std::move(hook)),
        table(commands),
        command_context(std::move(command_ctx)) {
    loop = g_main_loop_new(nullptr, FALSE);
  }

  std::expected<void, std::string> start_commands() {
    auto started = Endpoint::start({
        .commands = table,
        .context = std::move(command_context),
        .origin = std::string(kOrigin),
        .granted = context.permissions,
        .operations = collect_operations(plugins),
        .to_main = call_on_main,
    });
    if (!started) return std::unexpected(started.error());
    endpoint = *std::move(started);
    return {};
  }

  ~Impl() {
    if (content) g_signal_handlers_disconnect_by_data(content.get(), this);
    if (web_context) g_signal_handlers_disconnect_by_data(web_context.get(), this);
    if (window) {
      g_signal_handlers_disconnect_by_data(window.get(), this);
      gtk_widget_destroy(window.get());
    }
    g_main_loop_unref(loop);
  }

  static std::vector<Operation> collect_operations(const std::vector<Plugin>& plugins) {
    std::vector<Operation> ops;
    for (const auto& p : plugins) ops.insert(ops.end(), p.operations.begin(), p.operations.end());
    return ops;
  }

  void create_web_context() {
    web_context.reset(webkit_web_context_new());
    webkit_web_context_register_uri_scheme(web_context.get(), std::string(kScheme).c_str(),
                                           &Impl::on_scheme_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                std::string(kScheme).c_str());
    // Nothing is ever saved from the page to disk behind the user's back.
    g_signal_connect(web_context.get(), "download-started", G_CALLBACK(&Impl::on_download), this);
    // WebKitWebDriver sets this variable when it launches the program; it then drives our one
    // view and no other.
    if (std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr) {
      automation = true;
      webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
      g_signal_connect(web_context.get(), "automation-started",
                       G_CALLBACK(&Impl::on_automation_started), this);
    }
  }

  void create_content_manager() {
    content.reset(webkit_user_content_manager_new());
    const std::string handler(kMessageHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content.get(), handler.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(&Impl::on_message), this);

    std::string source = bridge_script(webkit_post());
    for (const auto& p : plugins) source.append("\n").append(p.script);
    // Only our own pages get the bridge.
    const std::string pattern = std::string(kOrigin) + "/*";
    const gchar* allow[] = {pattern.c_str(), nullptr};
    auto* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }

  void create_window() {
    const auto& w = context.window;
    window = adopt_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    auto* gwin = GTK_WINDOW(window.get());
    gtk_widget_set_name(window.get(), w.label.c_str());
    gtk_window_set_role(gwin, w.label.c_str());
    gtk_window_set_title(gwin, w.title.c_str());
    gtk_window_set_icon_name(gwin, "brisenvolt-desktop");
    gtk_window_set_default_size(gwin, w.width, w.height);
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    gtk_window_set_geometry_hints(gwin, nullptr, &hints, GDK_HINT_MIN_SIZE);
    g_signal_connect(window.get(), "destroy", G_CALLBACK(&Impl::on_window_destroyed), this);

    view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(), "user-content-manager",
        content.get(), "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    // Where the view renders in software, as on machines without a GPU, composited mode draws the
    // whole window for each frame of the agents' pulse; without compositing, WebKit repaints only
    // what changed. The page uses nothing that needs compositing.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
    // The view's "close" (the page's window.close()) is left unconnected: only the user closes
    // the window.
    g_signal_connect(view, "context-menu", G_CALLBACK(&Impl::on_context_menu), this);
    gtk_container_add(GTK_CONTAINER(gwin), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, w.url.c_str());
    gtk_widget_show_all(window.get());
    gtk_window_present(gwin);
  }

  static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
  }

  // The built-in menu's items that would navigate, open windows or download go; editing stays.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) {
    static constexpr WebKitContextMenuAction kDropped[] = {
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    };
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* i = items; i != nullptr; i = i->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(i->data);
      const auto action = webkit_context_menu_item_get_stock_action(item);
      if (std::ranges::find(kDropped, action) != std::end(kDropped)) {
        webkit_context_menu_remove(menu, item);
      }
    }
    g_list_free(items);
    return FALSE;
  }

  static gboolean on_first_ready(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->closing) return G_SOURCE_REMOVE;  // a signal came first
    self->create_window();
    if (self->setup) self->setup();
    return G_SOURCE_REMOVE;
  }

  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->view = nullptr;
    self->window.reset();
    g_main_loop_quit(self->loop);
  }

  // A second signal while the commands finish changes nothing: cutting them short is what would
  // leave locks and lose writes.
  static gboolean on_stop_signal(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->window) {
      gtk_widget_destroy(self->window.get());
    } else if (!self->closing) {
      g_main_loop_quit(self->loop);
    }
    return G_SOURCE_CONTINUE;
  }

  // The window is gone. git is ended as before, since its remote may never answer, and from now
  // on no git starts; every other command, running or queued, finishes, so that no write is lost
  // and no lock or temporary file of the engine or the store stays behind. The loop runs
  // meanwhile, for the replies and the signals. True when commands waiting on ended git are
  // abandoned (kEndedGitWait): the caller then ends the process without unwinding.
  bool finish_commands() {
    closing = true;
    auto& commands = endpoint->commands();
    commands.close();
    repo::end_git_children(kGitGrace);
    struct Finish {
      bool done = false;
      bool abandoned = false;
      CommandQueue* commands;
    } finish{.commands = &commands};
    commands.when_idle([&finish] { finish.done = true; });
    const guint timer = g_timeout_add(
        static_cast<guint>(kEndedGitWait.count()),
        [](gpointer data) -> gboolean {
          auto* f = static_cast<Finish*>(data);
          if (!f->commands->only_git_left()) return G_SOURCE_CONTINUE;
          f->done = f->abandoned = true;
          return G_SOURCE_REMOVE;
        },
        &finish);
    while (!finish.done) g_main_context_iteration(nullptr, TRUE);
    if (!finish.abandoned) g_source_remove(timer);
    return finish.abandoned;
  }

  std::string page_origin() const {
    const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    return uri != nullptr ? origin_of(uri) : std::string();
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    Request request = read_message(value);
    request.origin = self->page_origin();
    auto holder = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
    // Handed to JavaScriptCore as bytes with their length, without a copy: a string made from
    // bytes costs the main thread a fraction of one made from a C string, which counts for
    // replies of megabytes, and a NUL could not cut it short.
    auto respond = [holder](std::string framed) {
      auto* text = new std::string(std::move(framed));
      GBytes* bytes = g_bytes_new_with_free_func(
          text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
          text);
      GObjectPtr<JSCValue> js(jsc_value_new_string_from_bytes(holder->js.get(), bytes));
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(holder->reply, js.get());
    };
    self->endpoint->handle(std::move(request), self->window ? self->window.get() : nullptr,
                           std::move(respond));
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        auto* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const bool clicked = webkit_navigation_action_get_navigation_type(action) ==
                                 WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                             webkit_navigation_action_is_user_gesture(action);
        switch (decide_navigation(uri != nullptr ? uri : "", clicked)) {
          case Navigation::allow:
            webkit_policy_decision_use(decision);
            return TRUE;
          case Navigation::open_externally:
            self->open_externally(uri);
            break;
          case Navigation::ignore:
            break;
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // The one window is all there is; the opener's page script handles links meant for one.
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response)) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
    }
    return FALSE;
  }

  // A link the user clicked that leads elsewhere takes the same road as the page's own call.
  void open_externally(const char* uri) {
    json::Object args;
    args.emplace("url", json::Value(std::string(uri)));
    Request request{"opener|open_url", json::Value(std::move(args)), page_origin(), {}, {}};
    endpoint->handle(std::move(request), window ? window.get() : nullptr, [](std::string) {});
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr || !is_own_url(uri)) {
      GErrorPtr error(
          g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not the page's origin"));
      webkit_uri_scheme_request_finish_error(request, error.get());
      return;
    }
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    const assets::Asset* asset = nullptr;
    for (const auto& a : self->context.assets) {
      if (a.path == path) asset = &a;
    }
    guint status = 200;
    const char* reason = "OK";
    std::string body;
    std::string media_type = "text/plain; charset=utf-8";
    if (asset == nullptr) {
      status = 404;
      reason = "Not Found";
      body = "not found";
    } else if (auto decoded = assets::decode(*asset)) {
      body = *std::move(decoded);
      media_type = std::string(asset->media_type);
    } else {
      status = 500;
      reason = "Internal Server Error";
      body = "the compiled-in file is damaged";
    }
    const auto size = static_cast<gint64>(body.size());
    auto* bytes = g_bytes_new_take(g_memdup2(body.data(), body.size()), body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    webkit_uri_scheme_response_set_content_type(response.get(), media_type.c_str());
    // Without explicit headers the page's fetch() sees no Content-Type on some responses.
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", media_type.c_str());
    soup_message_headers_replace(headers, "Content-Length", std::to_string(size).c_str());
    soup_message_headers_replace(headers, "Content-Security-Policy",
                                 std::string(assets::kContentSecurityPolicy).c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->context.product_name.c_str());
    webkit_application_info_set_version(info, 0, 0, 1);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Impl::on_automation_view), self);
  }

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Impl*>(data)->view;
  }
};

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::App(App&&) noexcept = default;
App::~App() = default;

int App::run() {
  g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::on_first_ready, impl_.get(), nullptr);
  // A terminal's Ctrl+C, a SIGTERM or a hang-up closes the window like its close button, so that
  // WebKit's helper processes are shut down rather than orphaned and the commands can finish.
  // SIGUSR1 belongs to JavaScriptCore, which suspends its threads with it.
  guint signals[] = {
      g_unix_signal_add(SIGINT, &Impl::on_stop_signal, impl_.get()),
      g_unix_signal_add(SIGTERM, &Impl::on_stop_signal, impl_.get()),
      g_unix_signal_add(SIGHUP, &Impl::on_stop_signal, impl_.get()),
  };
  g_main_loop_run(impl_->loop);
  const bool abandoned = impl_->finish_commands();
  for (const guint source : signals) g_source_remove(source);
  constexpr int code = 0;
  if (abandoned) {
    // Those commands' threads still wait inside the engine, so nothing may be unwound.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
  }
  return code;
}

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::commands(CommandTable table, Context context) {
  commands_ = table;
  command_context_ = std::move(context);
  return *this;
}

Builder& Builder::setup(std::function<void()> hook) {
  setup_ = std::move(hook);
  return *this;
}

std::expected<App, std::string> Builder::build(AppContext context) && {
  std::unique_ptr<App::Impl> impl;
  {
    // This process never renders with GL: the view paints in software (acceleration policy
    // never) and the web process renders on its own. Yet GDK's GL probe and WebKit's first EGL
    // query would each load the software GL driver, some 30 MiB of it. GDK reads GDK_GL when
    // the display opens, and the GL dispatcher reads its vendor list at the first EGL call;
    // both come back as they were before any child starts.
    const ScopedEnv no_gl{{"GDK_GL", "disable"}, {"__EGL_VENDOR_LIBRARY_FILENAMES", ""}};
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = std::getenv("DISPLAY");
      return std::unexpected("cannot open display: " + std::string(display ? display : ""));
    }
    g_set_prgname("brisenvolt-desktop");
    g_set_application_name(context.product_name.c_str());
    impl = std::make_unique<App::Impl>(std::move(context), std::move(plugins_), commands_,
                                       std::move(command_context_), std::move(setup_));
    impl->create_web_context();
  }
  if (auto started = impl->start_commands(); !started) return std::unexpected(started.error());
  impl->create_content_manager();
  return App(std::move(impl));
}

}  // namespace brisenvolt::host::shell
