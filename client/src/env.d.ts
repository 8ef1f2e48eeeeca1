declare const __BRIVEL_API_BASE__: string;
declare const __BRIVEL_WEBFONT_BASE__: string;
declare const __BRIVEL_WEB_DOMAIN__: string;
declare const __BRIVEL_FEEDBACK_EMAIL__: string;
