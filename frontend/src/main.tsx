import "./styles/index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createMemoryRouter, RouterProvider } from "react-router";
import { AppRoutes } from "./routes";
import { init_localisation } from "./i18n";
import { install_console_handle } from "./debugHandle";
import { log_ui } from "./bridge/log";
import { error_message_of } from "./bridge/errors";

/** Boot order: translations (and tray labels) first, then the page; the layout loads the theme. */
async function boot_app(): Promise<void> {
  // A table that fails to load must not leave the window blank: the page mounts regardless.
  await init_localisation().catch((error) =>
    log_ui("error", "[app][ui] localisation_init_failed", { error: error_message_of(error) }),
  );
  install_console_handle();
  const router = createMemoryRouter(AppRoutes, { initialEntries: ["/"] });
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
}

void boot_app();
