/*
 * Carries out window, dialog and clipboard requests with GTK, whose calls belong on the main
 * thread. Window and clipboard work goes through on_main_thread() and its outcome is returned to
 * the caller. Dialogs are posted to the event loop instead, so the request returns without waiting
 * for the user, and the answer arrives through the `done` callback on the loop's thread. Window
 * methods look the window up on each call and report an error if there is none.
 */
#include "app/window/gtk_shell_services.h"

#include <gtk/gtk.h>

namespace brevo {

namespace {

std::string expected_window_error() { return "the window \"main\" does not exist"; }

}  // namespace

// Runs `work` on the main thread and reports a missing window as an error. Capturing by reference
// works because the call hands back the lambda's own result, so `work` outlives its use. The
// lookup is done inside the lambda, on the thread that handles the window.
template <class F>
std::expected<void, std::string> GtkWindowController::with_window(F work) {
  return app_->on_main_thread([this, &work]() -> std::expected<void, std::string> {
    MainWindow* window = app_->window();
    if (window == nullptr) return std::unexpected(expected_window_error());
    work(*window);
    return {};
  });
}

std::expected<shell::WindowFacts, std::string> GtkWindowController::facts() {
  return app_->on_main_thread([this]() -> std::expected<shell::WindowFacts, std::string> {
    MainWindow* window = app_->window();
    if (window == nullptr) return std::unexpected(expected_window_error());
    return window->facts();
  });
}

std::expected<void, std::string> GtkWindowController::show() {
  return with_window([](MainWindow& w) { w.show(); });
}
std::expected<void, std::string> GtkWindowController::hide() {
  return with_window([](MainWindow& w) { w.hide(); });
}
std::expected<void, std::string> GtkWindowController::close() {
  // Hides the window, as its close button does, so the program and its tray go on running.
  return with_window([](MainWindow& w) { w.hide(); });
}
std::expected<void, std::string> GtkWindowController::minimize() {
  return with_window([](MainWindow& w) { w.minimize(); });
}
std::expected<void, std::string> GtkWindowController::toggle_maximize() {
  return with_window([](MainWindow& w) { w.toggle_maximize(); });
}
std::expected<void, std::string> GtkWindowController::set_focus() {
  return with_window([](MainWindow& w) { w.focus(); });
}
std::expected<void, std::string> GtkWindowController::start_dragging() {
  return with_window([](MainWindow& w) { w.start_dragging(); });
}
std::expected<void, std::string> GtkWindowController::set_theme(std::optional<shell::WindowTheme> theme) {
  std::string name = !theme ? "" : (*theme == shell::WindowTheme::Dark ? "dark" : "light");
  return with_window([name](MainWindow& w) { w.set_theme(name); });
}
std::expected<void, std::string> GtkWindowController::set_background_color(std::optional<shell::Rgba> color) {
  // No colour means opaque white.
  shell::Rgba rgba = color.value_or(shell::Rgba{255, 255, 255, 255});
  return with_window([rgba](MainWindow& w) {
    // Turns channels of 0 to 255 into fractions: 255 becomes 1.0 and 51 becomes 0.2. The divisor
    // has to be floating-point, as integer division would give 0 for each value below 255.
    w.set_background_color(rgba.r / 255.0, rgba.g / 255.0, rgba.b / 255.0, rgba.a / 255.0);
  });
}

namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<shell::DialogFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      // Extensions are expected without the dot: "png" becomes "*.png".
      std::string pattern = "*." + extension;
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    }
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

GtkWindow* parent_window() {
  GList* windows = gtk_window_list_toplevels();
  // Uses the first window GTK lists; with none, the dialog opens without a parent. Freeing the
  // list leaves the windows themselves untouched.
  GtkWindow* parent = windows != nullptr ? GTK_WINDOW(windows->data) : nullptr;
  g_list_free(windows);
  return parent;
}

std::vector<std::filesystem::path> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::filesystem::path> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    // The path copies the name before it is freed; GTK hands both the strings and the list to the
    // caller.
    paths.emplace_back(static_cast<char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(files);
  return paths;
}

}  // namespace

void GtkDialogProvider::open(shell::OpenDialogOptions options, PathsDone done) {
  // Options and callback are moved into the task, because this method returns before the dialog is
  // shown.
  app_->loop().post([options = std::move(options), done = std::move(done)] {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        options.title.value_or("").c_str(), parent_window(),
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple ? TRUE : FALSE);
    if (options.default_path)
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), options.default_path->c_str());
    add_filters(GTK_FILE_CHOOSER(chooser), options.filters);
    // Blocks this task in a nested main loop, so other posted tasks and window events are still
    // handled while the dialog is open.
    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
    // Stays empty if the user cancels; `done` is called either way, so the requester gets its
    // answer.
    std::vector<std::filesystem::path> paths;
    if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(chooser));
    // A native chooser is not a widget: dropping the reference we own releases it.
    g_object_unref(chooser);
    done(std::move(paths));
  });
}

void GtkDialogProvider::save(shell::SaveDialogOptions options, PathDone done) {
  app_->loop().post([options = std::move(options), done = std::move(done)] {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(options.title.value_or("").c_str(), parent_window(),
                                                                GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    if (options.default_path) {
      // The default is split in two: "/docs/a.txt" sets the folder "/docs" and the name "a.txt",
      // while a bare "a.txt" sets just the name and leaves the folder to GTK.
      if (options.default_path->has_parent_path()) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), options.default_path->parent_path().c_str());
      }
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), options.default_path->filename().c_str());
    }
    add_filters(GTK_FILE_CHOOSER(chooser), options.filters);
    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
    std::optional<std::filesystem::path> path;
    if (response == GTK_RESPONSE_ACCEPT) {
      auto paths = chosen_paths(GTK_FILE_CHOOSER(chooser));
      // A cancelled dialog, or an accepted one without a local file name, leaves the path as
      // nullopt.
      if (!paths.empty()) path = paths.front();
    }
    g_object_unref(chooser);
    done(std::move(path));
  });
}

void GtkDialogProvider::message(shell::MessageDialogOptions options, LabelDone done) {
  app_->loop().post([options = std::move(options), done = std::move(done)] {
    GtkMessageType type = options.kind == shell::MessageKind::Error     ? GTK_MESSAGE_ERROR
                          : options.kind == shell::MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                                        : GTK_MESSAGE_INFO;
    // The message is passed as an argument to "%s", so a percent sign in it is shown as written
    // and not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent_window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                               options.message.c_str());
    if (options.title) gtk_window_set_title(GTK_WINDOW(dialog), options.title->c_str());
    if (options.cancel_label)
      gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.c_str(), GTK_RESPONSE_OK);
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // The answer is the label of the chosen button. With "Yes" and "No", closing the dialog gives
    // "No"; without a cancel label, closing it counts as the OK label.
    done(response == GTK_RESPONSE_OK || !options.cancel_label ? options.ok_label : *options.cancel_label);
  });
}

std::expected<void, std::string> GtkClipboardProvider::write_text(const std::string& text) {
  app_->on_main_thread([&text] {
    ::GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // The length is given in bytes, as GTK expects, not in characters.
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    // Asks the desktop's clipboard manager to keep the text after the program ends.
    gtk_clipboard_store(clipboard);
  });
  return {};
}

}  // namespace brevo
