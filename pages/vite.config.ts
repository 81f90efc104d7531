/// <reference types="vitest" />
import { readFileSync } from "node:fs";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { buildSettings, mediaAddresses, supportAddresses } from "./build-settings";

// The entry script and style sheet are asked for before the boot script blocks the parser: asked for
// later, the engine's early fetch of them is thrown away and they are fetched twice. The module still
// runs after the boot script, as every module runs after parsing. The default language's texts are
// fetched alongside, so the first render does not wait for a second round trip.
function startFetches(): Plugin {
  return {
    name: "dorv-start-fetches",
    apply: "build",
    enforce: "post",
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        const boot = '<script src="/boot.js"></script>';
        const early = [...html.matchAll(/ *<(?:script type="module"|link rel="stylesheet")[^>]*>(?:<\/script>)?\n?/g)].map((m) => m[0]);
        const english = Object.values(ctx.bundle ?? {}).find((c) => c.type === "chunk" && /^assets\/en-[\w-]+\.js$/.test(c.fileName));
        let out = html;
        for (const tag of early) out = out.replace(tag, "");
        const preload = english ? `    <link rel="modulepreload" crossorigin href="/${english.fileName}">\n` : "";
        return out.replace(`    ${boot}`, `${early.join("")}${preload}    ${boot}`);
      },
    },
  };
}

// The pages are written against React's interface and run on Preact's implementation of it: a
// quarter of the script to parse and run before the main bar's first paint. The tests run on the
// same implementation, so the libraries they load that import React are transformed here too.
const reactOnPreact = {
  "react-dom/client": "preact/compat/client",
  "react-dom/test-utils": "preact/test-utils",
  "react-dom": "preact/compat",
  "react/jsx-runtime": "preact/jsx-runtime",
  "react/jsx-dev-runtime": "preact/jsx-dev-runtime",
  react: "preact/compat",
};

const hosts = buildSettings();
const support = supportAddresses();
const media = mediaAddresses();
// The version has one source, the CMake project; the build checks that the package carries the same.
const { version } = JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8")) as { version: string };

export default defineConfig({
  plugins: [react(), startFetches()],
  base: "/",
  define: {
    "import.meta.env.VITE_DORV_ANALYTICS_HOST": JSON.stringify(hosts.analyticsHost),
    "import.meta.env.VITE_DORV_MEDIA_HOST": JSON.stringify(hosts.mediaHost),
    "import.meta.env.VITE_DORV_PERMISSIONS_GUIDE_VIDEO": JSON.stringify(media.permissionsGuideVideo),
    "import.meta.env.VITE_DORV_TUTORIAL_VIDEOS": JSON.stringify(media.tutorialVideos.join(" ")),
    "import.meta.env.VITE_DORV_VERSION": JSON.stringify(version),
    "import.meta.env.VITE_DORV_WEBSITE_URL": JSON.stringify(support.websiteUrl),
    "import.meta.env.VITE_DORV_ISSUE_TRACKER_URL": JSON.stringify(support.issueTrackerUrl),
    "import.meta.env.VITE_DORV_CONTACT_EMAIL": JSON.stringify(support.contactEmail),
  },
  resolve: { alias: reactOnPreact },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // A lazy chunk's own imports are asked for with it, not once it has been read: one round trip to
    // the back end instead of two before a window's view runs. The engine has module preloads.
    modulePreload: { polyfill: false },
    // The policy takes media from our own files only, never from data: addresses.
    assetsInlineLimit: (file: string) => (/\.(mp3|mp4|webm|ogg|wav)$/.test(file) ? false : undefined),
    target: "safari15",
  },
  test: {
    alias: {
      // Its ES module build, so that its own imports of React go through the aliases above.
      "@testing-library/react": "@testing-library/react/dist/@testing-library/react.esm.js",
    },
    server: {
      deps: {
        inline: [
          /@testing-library\/react/,
          /zustand/,
          // The page-content libraries and what they import React through.
          /react-markdown/,
          /@radix-ui/,
          /@floating-ui\/react-dom/,
          /react-remove-scroll/,
          /react-style-singleton/,
          /use-callback-ref/,
          /use-sidecar/,
        ],
      },
    },
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}", "lint/*.test.ts", "*.test.ts"],
  },
});
