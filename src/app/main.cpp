#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "app/diagnostics/crash_log.h"
#include "app/log_channels.h"
#include "app/probe/probe_switch.h"
#include "app/startup/app_context.h"
#include "app/startup/app_instance.h"
#include "app/startup/bridge_wiring.h"
#include "app/startup/event_loop.h"
#include "app/startup/private_files.h"
#include "app/startup/run_events.h"
#include "app/startup/setup.h"
#include "app/startup/single_instance.h"
#include "base/core/allowed_processors.h"
#include "base/io/private_folders.h"
#include "base/log/log.h"
#include "base/log/thread_signal_stack.h"
#include "base/memory/memory_return.h"

namespace {

using namespace brevo;

bool display_available() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// SIGINT and SIGTERM become an ordinary exit request, handled on the main thread. Libraries
// start threads of their own before main() runs, so a handler (which any thread may run) writes
// to a pipe rather than relying on a blocked mask; the pipe's write end is the one value the
// handler may touch.
int quit_pipe_write_end = -1;

void on_quit_signal(int) {
  char byte = 'q';
  [[maybe_unused]] auto written = ::write(quit_pipe_write_end, &byte, 1);
}

std::jthread start_signal_thread(const std::shared_ptr<AppInstance>& app) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  quit_pipe_write_end = fds[1];
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return std::jthread([read_end = fds[0], weak = std::weak_ptr<AppInstance>(app)](std::stop_token stop) {
    log::ThreadSignalStack signal_stack;
    while (!stop.stop_requested()) {
      pollfd pending{read_end, POLLIN, 0};
      if (::poll(&pending, 1, 200) <= 0) continue;
      char byte;
      if (::read(read_end, &byte, 1) != 1) continue;
      if (auto app_now = weak.lock()) app_now->request_exit(0);
    }
  });
}

// The window's font matching takes the system language from the environment. In a Chinese one
// the system's font rules bind the Chinese CJK face to every family name, so a Latin face the
// page names first but that is not installed stands in as that CJK face, and Latin text is drawn
// with its letters whatever the page's language. Matched as English, a missing face is skipped
// and the page's own list decides: its Latin face, then its language's CJK face. A language the
// user set for font matching is kept. Set first, before GTK starts and before this program starts
// threads of its own; the page's process inherits it.
void match_fonts_by_the_page_list() { ::setenv("FC_LANG", "en", 0); }

int run(int argc, char** argv) {
  if (display_available()) match_fonts_by_the_page_list();
  handle_gpu_probe_switch(argc, argv);
  // A restart runs the program by the path it was started from: after an update has swapped
  // the program folder, /proc/self/exe would still lead to the replaced executable.
  auto started_from = executable_path();

  AppContext context = build_context_on_large_stack();
  diagnostics::init_crash_log(context.identifier);

  auto paths = AppPaths::resolve();
  if (!paths) diagnostics::panic("error while building application: " + paths.error());
  if (!paths->data_dir.empty()) {
    if (auto made = make_private_folder(paths->data_dir); !made)
      diagnostics::panic("error while building application: " + made.error());
  }

  auto instance = SingleInstance::acquire(paths->data_dir, SingleInstance::default_socket_folder(paths->data_dir));
  if (!instance) diagnostics::panic("error while building application: " + instance.error());
  if ((*instance)->role() == SingleInstance::Role::Secondary) {
    (*instance)->notify_primary();
    return 0;
  }

  bool desktop = display_available() && gtk_init_check(&argc, &argv);
  log::set_console(desktop ? log::Console::Stdout : log::Console::Stderr);
  io::add_private_folder(paths->log_dir);
  if (auto installed = log::install_file_sink({paths->log_dir, context.package_name}); !installed) {
    diagnostics::panic("error while building application: " + installed.error());
  }

  std::unique_ptr<EventLoop> loop;
  if (desktop) {
    loop = std::make_unique<GtkEventLoop>();
  } else {
    loop = std::make_unique<HeadlessEventLoop>();
  }
  // Hands memory a burst of work took back to the system once it is freed.
  memory::MemoryReturner memory_returner;
  // Inference, decoding and file work compute: as many threads as processors this program may
  // run on (taskset, a container's CPU set), at least two so one long job never holds them all.
  Runtime runtime(4, std::max<std::size_t>(2, allowed_processor_count()));
  auto app = std::make_shared<AppInstance>(*paths, *loop, runtime);
  auto dispatcher = std::make_shared<const Dispatcher>(build_command_table());

  auto bridge = start_bridge(app, dispatcher, desktop);
  if (!bridge) diagnostics::panic("error while building application: " + bridge.error());
  std::string url = "http://127.0.0.1:" + std::to_string((*bridge)->port()) + "/?token=" + (*bridge)->token();

  std::unique_ptr<MainWindow> window;
  if (desktop) {
    const char* automation = std::getenv("BREVO_WEBDRIVER");
    context.main_window.automation = automation != nullptr && std::string_view(automation) == "1";
    window = std::make_unique<MainWindow>(context.main_window, context.icon, url,
                                          [&app] { on_main_window_close_requested(*app); });
    app->set_window(window.get());
    window->report_file_drops(
        [weak = std::weak_ptr<AppInstance>(app)](std::string_view event, const nlohmann::json& payload) {
          auto app_now = weak.lock();
          if (!app_now) return;
          if (auto emitted = app_now->emit(event, payload); !emitted) {
            log::warn(app_log::kApp, "[app][window] drop_emit_failed event={} error={}", event, emitted.error());
          }
        });
  }

  (*instance)->listen([weak = std::weak_ptr<AppInstance>(app)] {
    if (auto app_now = weak.lock()) app_now->show_main_window();
  });
  std::jthread signal_thread = start_signal_thread(app);

  std::optional<SetupResult> setup;
  loop->post([&] {
    auto done = setup_app(app, context);
    if (!done) diagnostics::panic("Failed to setup app: " + done.error());
    setup = std::move(*done);
    // Set-up's own work (migrations, settings, the modules' first loads) has ended: what it freed
    // goes back before the program idles.
    memory::large_work_ended(memory::kLargeWorkBytes);
    app->set_exit_request_handler([&app, &setup](int) { return on_exit_requested(*app, setup->exit_services); });
    // A WebDriver test reads the address too, to call the bridge beside the window.
    if (!desktop || (window && context.main_window.automation)) {
      std::printf("Brevoscribe UI: %s\n", url.c_str());
      std::fflush(stdout);
    }
  });

  int code = loop->run();
  log::info(app_log::kApp, "[app][exit] exiting code={}", code);
  if (setup) {
    setup->window_show_watchdog.request_stop();
    on_exit(setup->exit_services);
  }
  signal_thread.request_stop();
  bool restart = app->restart_requested();
  bridge->reset();
  window.reset();
  log::flush();
  if (restart) {
    instance->reset();
    execv(started_from ? started_from->c_str() : "/proc/self/exe", argv);
  }
  // Leave without running destructors of module threads still at work; everything durable is
  // already on disk.
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
