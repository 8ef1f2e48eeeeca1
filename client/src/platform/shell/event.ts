import { requireShell } from "../bridge";

export function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  return requireShell().listen(event, handler);
}
