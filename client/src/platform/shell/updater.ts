import { invoke } from "./core";

/** The offered update, or null when there is none. */
export function check(): Promise<unknown> {
  return invoke("updater|check");
}
