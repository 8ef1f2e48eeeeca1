import { Component, type CSSProperties, type ErrorInfo, type ReactNode } from "react";
import { reportRenderError } from "../telemetry";

interface ErrorBoundaryState {
  hasError: boolean;
  error: unknown;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" ? message : "";
}

// The crash page stands outside the language provider: the same simplified-Chinese page in
// every language, styled on its own so that it shows whatever broke.
const pageStyle: CSSProperties = {
  height: "100%",
  display: "flex",
  flexDirection: "column",
  alignItems: "center",
  justifyContent: "center",
  gap: 16,
  fontFamily: "-apple-system, BlinkMacSystemFont, sans-serif",
  color: "#334155",
  background: "#f8fafc",
};
const faceStyle: CSSProperties = { fontSize: 48 };
const titleStyle: CSSProperties = { fontSize: 16, fontWeight: 600 };
const hintStyle: CSSProperties = { fontSize: 13, color: "#64748b", maxWidth: 400, textAlign: "center" };
const buttonStyle: CSSProperties = {
  marginTop: 8,
  padding: "8px 20px",
  fontSize: 14,
  background: "#2563eb",
  color: "#fff",
  border: "none",
  borderRadius: 8,
  cursor: "pointer",
};
const detailStyle: CSSProperties = {
  marginTop: 16,
  fontSize: 11,
  color: "#94a3b8",
  maxWidth: 600,
  overflow: "auto",
  whiteSpace: "pre-wrap",
  wordBreak: "break-word",
};

/** Catches render failures of the whole tree; the crash page stays until the page reloads. */
export class ErrorBoundary extends Component<{ children: ReactNode }, ErrorBoundaryState> {
  override state: ErrorBoundaryState = { hasError: false, error: null };

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    return { hasError: true, error };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    void reportRenderError(error, info.componentStack);
  }

  override render() {
    if (!this.state.hasError) return this.props.children;
    return (
      <div style={pageStyle} role="alert">
        <div style={faceStyle}>:(</div>
        <div style={titleStyle}>应用遇到了问题</div>
        <div style={hintStyle}>错误已自动上报。请尝试重新启动应用。</div>
        <button type="button" style={buttonStyle} onClick={() => window.location.reload()}>
          重新加载
        </button>
        <pre style={detailStyle}>{messageOf(this.state.error)}</pre>
      </div>
    );
  }
}
