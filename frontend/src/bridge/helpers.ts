import { call_command } from "./commands";
import { current_host } from "../platform/host";
import { clipboardFacility, dialogFacility, openerFacility } from "./facilities";

/** Sends a front-end usage event; every failure is swallowed. */
export function track_ui_event(name: string, props: Record<string, unknown>): void {
  if (!current_host().hasBackend) return;
  call_command("track_event", { name, props }).catch(() => undefined);
}

export type ConfirmOptions =
  string | { title?: string; kind?: "info" | "warning" | "error"; okLabel?: string; cancelLabel?: string };

/** Native message dialog; true exactly when the pressed button is the OK button. */
export async function confirm_dialog(message: string, options?: ConfirmOptions): Promise<boolean> {
  const opts = typeof options === "string" ? { title: options } : (options ?? {});
  // Without custom labels the standard OK/Cancel pair, whose OK button answers "Ok".
  const ok = opts.okLabel ?? "Ok";
  const cancel = opts.cancelLabel ?? "Cancel";
  const pressed = await dialogFacility.message(message, {
    title: opts.title,
    kind: opts.kind,
    okLabel: ok,
    cancelLabel: cancel,
  });
  return pressed === ok;
}

export async function copy_text_to_clipboard(text: string): Promise<void> {
  await clipboardFacility.writeText(text);
}

export async function open_external_url(url: string): Promise<void> {
  await openerFacility.openUrl(url);
}
