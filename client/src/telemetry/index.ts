export { flushEvents, initTracker, stopTracker, track, type UsageEvent } from "./tracker";
export {
  clientSourceTag,
  installErrorHooks,
  renderErrorType,
  reportError,
  reportRenderError,
  sendCrashReports,
  type CrashReportPayload,
  type ErrorReport,
} from "./crashReporter";
