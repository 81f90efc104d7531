/// <reference types="vite/client" />

interface ImportMetaEnv {
  // Analytics build settings; empty means no analytics at all.
  readonly VITE_DORV_ANALYTICS_KEY?: string;
  readonly VITE_DORV_ANALYTICS_HOST?: string;
}
