/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_SHELL?: string;
  readonly VITE_SUPPORT_EMAIL?: string;
  readonly VITE_SITE_BASE_URL?: string;
}
