import { use, type ComponentType, type ReactPromise } from "react";

/**
 * A page whose module is loaded when the page is first shown, or ahead of that by `preload`: the
 * start draws the home page without parsing the other pages. Until the module is there, the page
 * suspends; once it is, the page draws at once, without a frame of the fallback in between.
 */
export function lazyPage<Props extends object>(load: () => Promise<ComponentType<Props>>) {
  type Loading = Promise<ComponentType<Props>> & ReactPromise<ComponentType<Props>>;
  let loading: Loading | undefined;
  const preload = (): Loading => {
    if (!loading) {
      const promise: Loading = load();
      // Marked as settled the way React's `use` reads a settled promise: at once, without
      // suspending. A failure is left to `use`, which throws it to the error boundary.
      promise.then(
        (page) => Object.assign(promise, { status: "fulfilled", value: page }),
        () => undefined,
      );
      loading = promise;
    }
    return loading;
  };
  function Page(props: Props) {
    const Loaded = use(preload());
    return <Loaded {...props} />;
  }
  return { Page, preload };
}
