#pragma once
// Owners for GLib/GObject references. GTK and WebKit stay inside shell/.

#include <glib-object.h>

#include <memory>

namespace brisenvolt::host::shell {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a floating reference (a fresh widget) as our own.
template <typename T>
GObjectPtr<T> adopt_sink(T* p) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref_sink(p)));
}

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const {
    if (e != nullptr) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace brisenvolt::host::shell
