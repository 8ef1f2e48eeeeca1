import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

const shellObject = "__BRIVEL_SHELL__";
const shellMessage = "Only client/src/platform/ talks to the shell; import from the platform module instead.";

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  js.configs.recommended,
  ...tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      globals: { ...globals.browser },
      parserOptions: { projectService: { allowDefaultProject: ["eslint.config.js"] }, tsconfigRootDir: import.meta.dirname },
    },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/consistent-type-imports": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    // One door to the shell: nothing outside the platform module may reach its object.
    files: ["**/*.{ts,tsx,js}"],
    ignores: ["src/platform/**", "eslint.config.js"],
    rules: {
      "no-restricted-globals": ["error", { name: shellObject, message: shellMessage }],
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: ["**/platform/bridge", "**/platform/shell/*", "**/platform/shellPlatform", "**/platform/preview"],
              message: shellMessage,
            },
          ],
        },
      ],
      "no-restricted-properties": [
        "error",
        { object: "window", property: shellObject, message: shellMessage },
        { object: "globalThis", property: shellObject, message: shellMessage },
        { object: "self", property: shellObject, message: shellMessage },
      ],
      "no-restricted-syntax": [
        "error",
        { selector: `MemberExpression[property.name='${shellObject}']`, message: shellMessage },
        { selector: `Literal[value='${shellObject}']`, message: shellMessage },
        { selector: `TSPropertySignature[key.name='${shellObject}']`, message: shellMessage },
      ],
    },
  },
  {
    files: ["eslint.config.js"],
    ...tseslint.configs.disableTypeChecked,
    languageOptions: { globals: { ...globals.node } },
  },
);
