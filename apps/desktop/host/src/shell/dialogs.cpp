// The dialog extension: native file pickers and message boxes, on the main thread. Each call
// answers when the user closes the dialog; commands go on being answered meanwhile.
#include <gtk/gtk.h>

#include "bridge/dialog_options.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/reply.hpp"
#include "shell/app.hpp"
#include "shell/gobject_ptr.hpp"

namespace brisenvolt::host::shell {

namespace {

// One per open picker, allocated on the heap and passed as the signal's user data.
// on_picker_response takes ownership, so it lives exactly until the user answers. `multiple`
// decides whether the reply carries one path or a list.
struct PendingPicker {
  GtkFileChooserNative* dialog;  // owned; freed once answered
  bool multiple;
  Done done;
};

// Ownership of the pending data is taken first, so it is freed on every path. On accept every
// chosen filename is copied, but only the first is kept when multiple is false. Any other
// response, such as Cancel or closing the window, yields an empty list.
void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingPicker> pending(static_cast<PendingPicker*>(data));
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f != nullptr; f = f->next) {
      paths.emplace_back(static_cast<const char*>(f->data));
      if (!pending->multiple) break;
    }
    g_slist_free_full(files, g_free);
  }
  // Disconnecting before the unref means a later "response" emission cannot reach the
  // PendingPicker freed at the end of this call.
  g_signal_handlers_disconnect_by_data(dialog, data);
  g_object_unref(pending->dialog);
  // Answers last, after the dialog is released; `pending` stays alive until the function returns.
  pending->done(picker_reply(paths, pending->multiple));
}

// Invalid options are answered at once with their error, and no dialog is created. Otherwise the
// action is chosen as follows: save always gives SAVE, even when a directory is asked for; else
// `directory` gives SELECT_FOLDER; else OPEN. The function returns as soon as the dialog is shown,
// and the answer comes later from on_picker_response.
void run_picker(std::string_view operation, const Payload& payload, void* window, Done done) {
  auto options = read_file_dialog_options(operation, payload);
  if (!options) {
    done(reply_error(options.error()));
    return;
  }
  const bool save = operation == "dialog|save";
  const auto action = save                 ? GTK_FILE_CHOOSER_ACTION_SAVE
                      : options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                           : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* fallback_title = save                 ? "Save File"
                               : options->directory ? "Select Folder"
                                                    : "Open File";
  auto* dialog =
      gtk_file_chooser_native_new(options->title ? options->title->c_str() : fallback_title,
                                  GTK_WINDOW(window), action, save ? "_Save" : "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Multiple selection is never enabled for save. The same value is stored in PendingPicker, so
  // the reply's shape matches what the chooser allowed.
  gtk_file_chooser_set_select_multiple(chooser, !save && options->multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : options->filters) {
    auto* filter = gtk_file_filter_new();  // the chooser takes the floating reference
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // For example, "png" becomes the pattern "*.png", while "*" stays "*" and matches every
      // file.
      const std::string pattern = ext == "*" ? "*" : "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // Without a folder of its own the chooser opens on "Recent", where a typed path selects nothing.
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  if (options->default_path) {
    const auto& p = *options->default_path;
    // The default path is read as a folder when a directory is asked for or the path is an
    // existing directory. Otherwise an absolute path preselects that file. A relative path is used
    // only when saving, as the proposed name. In any other case it is ignored, and the chooser
    // stays in the home folder.
    if (options->directory || g_file_test(p.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else if (g_path_is_absolute(p.c_str())) {
      gtk_file_chooser_set_filename(chooser, p.c_str());
    } else if (save) {
      gtk_file_chooser_set_current_name(chooser, p.c_str());
    }
  }
  // Ownership of the pending data passes to the response handler.
  auto* pending = new PendingPicker{dialog, !save && options->multiple, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_picker_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct PendingMessage {
  bool ok_cancel;
  Done done;
};

// The reply is true only for OK. Cancel or closing the box gives false; with a lone OK button,
// pressing it gives true.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingMessage> pending(static_cast<PendingMessage*>(data));
  g_signal_handlers_disconnect_by_data(dialog, data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->done(reply_bool(response == GTK_RESPONSE_OK));
}

void run_message(const Payload& payload, void* window, Done done) {
  auto options = read_message_options(payload);
  if (!options) {
    done(reply_error(options.error()));
    return;
  }
  // A warning or error kind always wins. Otherwise ok_cancel makes the box a question, and
  // anything else makes it plain info.
  const auto type = options->kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                    : options->kind == MessageKind::error ? GTK_MESSAGE_ERROR
                    : options->ok_cancel                  ? GTK_MESSAGE_QUESTION
                                                          : GTK_MESSAGE_INFO;
  auto* dialog = gtk_message_dialog_new(
      GTK_WINDOW(window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      options->ok_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", options->message.c_str());
  if (options->title) gtk_window_set_title(GTK_WINDOW(dialog), options->title->c_str());
  // Makes Enter confirm an OK/Cancel box.
  if (options->ok_cancel) gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  auto* pending = new PendingMessage{options->ok_cancel, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
  gtk_widget_show(dialog);
}

}  // namespace

// Open and save share run_picker. The operation name picks both the options parsing and the
// chooser action.
Plugin dialog_plugin() {
  return Plugin{
      "dialog",
      dialog_script(),
      {
          {"dialog|open", [](const Payload& p, void* w,
                             Done d) { run_picker("dialog|open", p, w, std::move(d)); }},
          {"dialog|save", [](const Payload& p, void* w,
                             Done d) { run_picker("dialog|save", p, w, std::move(d)); }},
          {"dialog|message",
           [](const Payload& p, void* w, Done d) { run_message(p, w, std::move(d)); }},
      },
  };
}

}  // namespace brisenvolt::host::shell
