// Build settings, fixed when the client is built (see vite.config.ts).

/** Base address of the scoring service, without a trailing slash. */
export const API_BASE: string = __BRIVEL_API_BASE__;
/** Base address of the web-font service the page loads its font families from. */
export const WEBFONT_BASE: string = __BRIVEL_WEBFONT_BASE__;
/** The maker's web domain (the About section's web-site link). */
export const WEB_DOMAIN: string = __BRIVEL_WEB_DOMAIN__;
/** The About section's feedback address. */
export const FEEDBACK_EMAIL: string = __BRIVEL_FEEDBACK_EMAIL__;
