#include "desktop/desk_dialogs.h"

#include <gtk/gtk.h>

#include <memory>

#include "l10n/l10n.h"

namespace velmo::desktop {

std::optional<OpenFilter> openFilterOf(const std::string& kind) {
  const auto& l = loc::l10n();
  if (kind == "image") return OpenFilter{l.appPhoto(), {"jpg", "jpeg", "png", "webp", "heic", "heif", "avif", "gif"}};
  if (kind == "video") return OpenFilter{l.videoBubbleVideo(), {"mp4", "mov", "m4v", "3gp"}};
  return std::nullopt;
}

namespace {

struct Pending {
  rt::Completer<std::optional<std::string>> done;
  GtkFileChooserNative* dialog = nullptr;
};

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = name;
      g_free(name);
    }
  }
  g_object_unref(dialog);
  p->done.complete(std::move(chosen));
}

GtkWindow* activeWindow() {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    if (gtk_window_is_active(w) || (!found && gtk_widget_get_visible(GTK_WIDGET(w)))) found = w;
  }
  g_list_free(all);
  return found;
}

rt::Task<std::optional<std::string>> runDialog(GtkFileChooserAction action, const std::string& suggested,
                                               const std::optional<OpenFilter>& filter) {
  if (!gdk_display_get_default()) return rt::ready(std::optional<std::string>());
  auto* p = new Pending();
  auto task = p->done.task();
  p->dialog = gtk_file_chooser_native_new(nullptr, activeWindow(), action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(p->dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!suggested.empty()) gtk_file_chooser_set_current_name(chooser, suggested.c_str());
  }
  if (filter) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter->label.c_str());
    for (const auto& ext : filter->extensions) {
      std::string pattern = "*.";
      for (char c : ext) {
        const char lower = static_cast<char>(g_ascii_tolower(c)), upper = static_cast<char>(g_ascii_toupper(c));
        pattern += lower == upper ? std::string(1, c) : std::string("[") + lower + upper + "]";
      }
      gtk_file_filter_add_pattern(f, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, f);
  }
  g_signal_connect(p->dialog, "response", G_CALLBACK(onResponse), p);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(p->dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(p->dialog));
  return task;
}

}  // namespace

rt::Task<std::optional<std::string>> saveDialog(std::string suggestedName) {
  return runDialog(GTK_FILE_CHOOSER_ACTION_SAVE, suggestedName, std::nullopt);
}

rt::Task<std::optional<std::string>> openDialog(std::string kind) {
  return runDialog(GTK_FILE_CHOOSER_ACTION_OPEN, {}, openFilterOf(kind));
}

}  // namespace velmo::desktop
