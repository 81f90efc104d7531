// The build's settings shared by the page bundle, the pages' browser harness and the program, which
// reads build-settings.json at configure time: the foreign hosts the pages may reach.
import settings from "./build-settings.json";

export interface BuildSettings {
  analyticsHost: string;
  mediaHost: string;
}

// A host as the policy and the pages name it: a plain https origin, one trailing slash dropped;
// anything else (a path, another scheme, a text that would add a directive) is no host at all.
export function policyOrigin(host: string): string {
  const origin = host.endsWith("/") ? host.slice(0, -1) : host;
  return /^https:\/\/[A-Za-z0-9.:-]+$/.test(origin) ? origin : "";
}

export function buildSettings(raw: BuildSettings = settings): BuildSettings {
  return { analyticsHost: policyOrigin(raw.analyticsHost), mediaHost: policyOrigin(raw.mediaHost) };
}

// The policy the program sends with every page: our own files, plus the analytics host for
// connections and the media host for videos.
export function contentSecurityPolicy(raw: BuildSettings = settings): string {
  const { analyticsHost, mediaHost } = buildSettings(raw);
  const media = ["media-src 'self' blob:", mediaHost].filter(Boolean).join(" ");
  const connect = ["connect-src 'self'", analyticsHost].filter(Boolean).join(" ");
  return [
    "default-src 'self'",
    "script-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob:",
    "font-src 'self' data:",
    media,
    connect,
    "frame-src 'self'",
    "object-src 'none'",
    "base-uri 'self'",
    "form-action 'none'",
    "frame-ancestors 'self'",
  ].join("; ");
}
