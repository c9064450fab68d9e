// Values of the build, overridable through VITE_* variables at build time.
export const SUPPORT_EMAIL: string = import.meta.env.VITE_SUPPORT_EMAIL ?? "support@brevoscribe.app";
export const SITE_BASE_URL: string = import.meta.env.VITE_SITE_BASE_URL ?? "https://brevoscribe.app";
