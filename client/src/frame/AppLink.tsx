import { Link, type LinkProps } from "react-router";

/**
 * A link to a page of the application. It is not draggable: a link dropped back on the window
 * would load that page anew, as a reload does, and the page's runs with it.
 */
export function AppLink(props: LinkProps) {
  return <Link draggable={false} {...props} />;
}
