// Lint checks the pages' layout and nothing else: which folder may import which.
import { existsSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import tsParser from "@typescript-eslint/parser";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";
import { importX } from "eslint-plugin-import-x";

const here = dirname(fileURLToPath(import.meta.url));
const folders = (dir) => readdirSync(dir, { withFileTypes: true }).filter((d) => d.isDirectory()).map((d) => d.name);
const tests = ["**/*.test.ts", "**/*.test.tsx", "**/*.testkit.ts"];
const belowApp = ["api", "bridge", "components", "hooks", "stores", "lib", "i18n"];
// A feature listed here keeps its parts in sub-folders that reach each other only through the modules
// each names; what several parts share sits at the feature's top. A sub-folder not listed offers nothing;
// tests reach whatever they test.
const featureParts = {
  notes: {
    list: ["NotesGrid", "FiltersBar", "DeleteDialog", "actions", "dates", "StatusBadge"],
    editor: ["NoteDetailView", "NoteCreateView", "DetachedNoteWindow"],
    transfer: ["ImportNotesModal", "useNoteExport"],
    rail: ["NotesRailWindow"],
  },
};

// The rules of one source tree: the pages' own, and the planted fixture that proves the rules bite.
function layout(root) {
  const base = join(here, root);
  const featureZones = folders(join(base, "features")).map((feature) => ({
    target: `./features/${feature}`,
    from: "./features",
    except: [`./${feature}`],
    message: "A feature never imports another feature: what several use goes to components/, hooks/, stores/ or lib/.",
  }));
  const onlyAppLoadsFeatures = {
    target: belowApp.map((f) => `./${f}`),
    from: "./features",
    message: "Only app/ imports features (its routes load them).",
  };
  const bridgeBehindApi = {
    target: ["components", "hooks", "stores", "lib", "i18n", "features"].map((f) => `./${f}`),
    from: "./bridge",
    message: "Only api/, app/ and tests reach the bridge: go through a service in api/.",
  };
  // The services are the layer the stores stand on: a store importing a service that imports it back
  // leaves one of them half loaded, whichever a page happens to load first.
  const apiBelowStores = {
    target: "./api",
    from: "./stores",
    message: "api/ never imports a store: what a store and a service both need lives in api/.",
  };
  const featuresBelowApp = {
    target: "./features",
    from: "./app",
    message: "A feature never imports app/: app/ loads the features and hands them what they need.",
  };
  // Whatever lies in the feature outside a part (its top files, the other parts) sees only what the part offers.
  const partZones = Object.entries(featureParts).flatMap(([feature, offered]) => {
    const dir = join(base, "features", feature);
    const parts = existsSync(dir) ? folders(dir) : [];
    return parts.map((part) => ({
      target: [`./features/${feature}/*.{ts,tsx}`, ...parts.filter((p) => p !== part).map((p) => `./features/${feature}/${p}`)],
      from: `./features/${feature}/${part}`,
      except: (offered[part] ?? []).flatMap((module) => [`./${module}.ts`, `./${module}.tsx`]),
      message: `Another part of ${feature} reaches ${part}/ only through the modules it offers (eslint.config.js): move what both use to the feature's top, or offer it.`,
    }));
  });
  const zones = (...more) => ["error", { basePath: base, zones: [...featureZones, onlyAppLoadsFeatures, apiBelowStores, featuresBelowApp, ...more] }];
  // A re-export pulls the whole module it names into whoever imports it, so the main bar would load
  // every service and view behind one barrel; api/ alone may hand a bridge name on.
  const barrel = (allowBridge) => [
    "error",
    { selector: "ExportAllDeclaration", message: "No barrel modules: import the module that holds the code." },
    {
      selector: allowBridge ? "ExportNamedDeclaration[source]:not([source.value=/^\\.\\.\\/bridge\\//])" : "ExportNamedDeclaration[source]",
      message: "No barrel modules: import the module that holds the code.",
    },
  ];
  const files = [`${root}/**/*.ts`, `${root}/**/*.tsx`];
  // The library probe holds the libraries to what the pages ship, so it builds them from the features'
  // own modules; only the test hooks load it, so no user's page gets them through lib/.
  const probeZones = ["error", { basePath: base, zones: [...featureZones, bridgeBehindApi] }];
  return [
    { files, rules: { "import-x/no-restricted-paths": zones(bridgeBehindApi, ...partZones), "no-restricted-syntax": barrel(false) } },
    { files: [`${root}/lib/probe/**`], rules: { "import-x/no-restricted-paths": probeZones } },
    { files: [`${root}/api/**`], rules: { "no-restricted-syntax": barrel(true) } },
    { files: tests.map((t) => `${root}/${t}`), rules: { "import-x/no-restricted-paths": zones() } },
  ];
}

export default [
  { ignores: ["dist/", "node_modules/", "lint/fixture/"] },
  {
    files: ["**/*.ts", "**/*.tsx"],
    languageOptions: { parser: tsParser, parserOptions: { ecmaFeatures: { jsx: true } } },
    plugins: { "import-x": importX },
    settings: { "import-x/resolver-next": [createTypeScriptImportResolver({ project: join(here, "tsconfig.json") })] },
    linterOptions: { reportUnusedDisableDirectives: "off" },
  },
  ...layout("src"),
  ...layout("lint/fixture/src"),
];
