// One flat config for every TypeScript package (ui, devbox, e2e) and the scripts.
import js from "@eslint/js";
import importX from "eslint-plugin-import-x";
import jsxA11y from "eslint-plugin-jsx-a11y";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// Interface subsystems: each imports only from itself, ui/core and ui/components.
const SUBSYSTEMS = ["chat", "context", "editor", "account", "sharing"];

// ui/core's folders, lowest layer first: a folder imports only from folders listed before it,
// so the layers cannot form a cycle. A new folder in ui/core gets its place here.
const CORE_LAYERS = [
  "config",
  "host",
  "i18n",
  "token",
  "brand",
  "errors",
  "prompt",
  "api",
  "session",
  "box",
  "realtime",
  "generation",
  "health",
  "shell",
  "update",
  "app",
];

const boundaryZones = [
  ...SUBSYSTEMS.map((name) => ({
    target: `./ui/${name}`,
    from: SUBSYSTEMS.filter((other) => other !== name).map((other) => `./ui/${other}`),
    message: "A subsystem never imports another; move what both need into ui/core.",
  })),
  {
    target: ["./ui/core", "./ui/components"],
    from: SUBSYSTEMS.map((name) => `./ui/${name}`),
    message: "ui/core and ui/components import no subsystem.",
  },
  {
    target: "./ui/components",
    from: "./ui/core",
    message: "The component kit sits below ui/core; screen pieces that need the core live in ui/core.",
  },
  ...CORE_LAYERS.slice(0, -1).map((name, index) => ({
    target: `./ui/core/${name}`,
    from: CORE_LAYERS.slice(index + 1).map((higher) => `./ui/core/${higher}`),
    message: `ui/core/${name} sits below these layers (see CORE_LAYERS in eslint.config.js).`,
  })),
];

export default tseslint.config(
  {
    ignores: [
      "**/node_modules/**",
      "**/dist/**",
      "**/build/**",
      "host/**",
      "e2e/.build/**",
      "test-results/**",
      ".run/**",
      "coverage/**",
    ],
  },
  js.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    extends: [tseslint.configs.recommendedTypeChecked, tseslint.configs.stylisticTypeChecked],
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    rules: {
      // Unused names are already errors in every tsconfig (noUnusedLocals/Parameters).
      "@typescript-eslint/no-unused-vars": "off",
      // Interfaces and type aliases are both used on purpose: records as interfaces, unions as types.
      "@typescript-eslint/consistent-type-definitions": "off",
      // `Record<string, T>` and index signatures read the same; either is fine.
      "@typescript-eslint/consistent-indexed-object-style": "off",
      // Event handlers and effects start promises whose failures are handled inside them.
      "@typescript-eslint/no-misused-promises": ["error", { checksVoidReturn: { attributes: false } }],
      // Numbers and booleans in template texts are intended (counts, flags in log lines).
      "@typescript-eslint/restrict-template-expressions": ["error", { allowNumber: true, allowBoolean: true }],
      // `||` on strings is used deliberately to fall back on empty texts.
      "@typescript-eslint/prefer-nullish-coalescing": "off",
      // Empty functions are the documented defaults of contexts and no-op listeners.
      "@typescript-eslint/no-empty-function": "off",
      // Guards such as `!row || row.owner !== user` name the missing case; the optional-chain form hides it.
      "@typescript-eslint/prefer-optional-chain": "off",
      // Unions such as `"CHUNK" | "DOCUMENT" | string` document the values the box is known to send.
      "@typescript-eslint/no-redundant-type-constituents": "off",
    },
  },
  {
    files: ["**/*.test.{ts,tsx}", "**/testing/**/*.ts", "**/test/**/*.ts", "e2e/**/*.ts"],
    rules: {
      // Fakes implement asynchronous interfaces without awaiting anything.
      "@typescript-eslint/require-await": "off",
      // Tests read raw wire answers and page results, which are untyped JSON by nature.
      "@typescript-eslint/no-unsafe-assignment": "off",
      "@typescript-eslint/no-unsafe-member-access": "off",
      "@typescript-eslint/no-unsafe-argument": "off",
      "@typescript-eslint/no-unsafe-return": "off",
      "@typescript-eslint/no-unsafe-call": "off",
      // Tests cast wire answers and driver results where their shape is what is under test.
      "@typescript-eslint/no-explicit-any": "off",
      // Scripted hosts reject and throw plain texts, as the real host's commands do.
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      "@typescript-eslint/only-throw-error": "off",
      // `expect(mock.method)` hands the mock over; it is never called unbound.
      "@typescript-eslint/unbound-method": "off",
    },
  },
  {
    files: ["e2e/desktop/**/*.ts"],
    rules: {
      // WebdriverIO's chainable elements are awaited at run time but typed without `then`.
      "@typescript-eslint/await-thenable": "off",
    },
  },
  {
    files: ["ui/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks, "import-x": importX },
    extends: [jsxA11y.flatConfigs.recommended],
    languageOptions: { globals: globals.browser },
    settings: {
      "import-x/resolver-next": [
        (await import("eslint-import-resolver-typescript")).createTypeScriptImportResolver({
          project: "ui/tsconfig.json",
        }),
      ],
    },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "import-x/no-restricted-paths": ["error", { zones: boundaryZones }],
      "import-x/no-cycle": "error",
    },
  },
  {
    files: ["devbox/**/*.ts", "e2e/**/*.ts", "scripts/**/*.mjs", "*.js"],
    languageOptions: { globals: globals.node },
  },
  {
    // Plain scripts are not part of any TypeScript project.
    files: ["**/*.{js,mjs,cjs}"],
    extends: [tseslint.configs.disableTypeChecked],
    languageOptions: { globals: globals.node },
  },
);
