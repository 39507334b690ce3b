#pragma once

namespace brisenvolt::host {

// Start-up: logging, the window and the event loop. Returns the process's exit code.
int run();

}  // namespace brisenvolt::host
