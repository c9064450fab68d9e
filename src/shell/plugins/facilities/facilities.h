/*
 * Declares the functions that put the shell's command groups into a PluginRegistry, one function
 * per group. Groups that work through shared helpers, such as the dialogs, the event hub or the
 * file scope, also take the PluginServices that carries them.
 */
#pragma once

#include "shell/plugins/plugin_registry.h"
#include "shell/plugins/plugin_services.h"

namespace brevo::shell {

void register_app_facility(PluginRegistry& registry);
void register_event_facility(PluginRegistry& registry, const PluginServices& services);
void register_log_facility(PluginRegistry& registry);
void register_process_facility(PluginRegistry& registry);
void register_window_facility(PluginRegistry& registry, const PluginServices& services);
// The handlers keep their own copy of `services`, so the reference need only last for this call.
void register_dialog_facility(PluginRegistry& registry, const PluginServices& services);
void register_clipboard_facility(PluginRegistry& registry, const PluginServices& services);
void register_opener_facility(PluginRegistry& registry, const PluginServices& services);
void register_os_facility(PluginRegistry& registry, const PluginServices& services);
// Uses the file scope that the dialog commands extend, so with the same services a picked path is
// accepted here.
void register_fs_facility(PluginRegistry& registry, const PluginServices& services);
void register_path_facility(PluginRegistry& registry);
void register_updater_facility(PluginRegistry& registry);

}  // namespace brevo::shell
