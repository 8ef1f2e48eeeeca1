import { ChevronRight } from "lucide-react";
import { Fragment, type ReactNode } from "react";
import { AppLink } from "./AppLink";

export interface BreadcrumbItem {
  icon?: ReactNode;
  label: string;
  /** The page the item leads to; without it (and always for the last item) it is the current one. */
  to?: string;
}

export interface TopBarProps {
  title?: string;
  breadcrumbs?: BreadcrumbItem[];
  actions?: ReactNode;
}

/** The page header: a title or breadcrumbs at the left, the page's actions at the right. */
export function TopBar({ title = "", breadcrumbs, actions }: TopBarProps) {
  return (
    <header className="topbar">
      {breadcrumbs ? (
        <nav className="breadcrumb">
          {breadcrumbs.map((item, index) => {
            const isLast = index === breadcrumbs.length - 1;
            return (
              <Fragment key={index}>
                {index > 0 && <ChevronRight className="crumb-sep" aria-hidden />}
                <span className="crumb-wrap">
                  {item.to !== undefined && !isLast ? (
                    <AppLink to={item.to} className="crumb-link">
                      {item.icon}
                      <span>{item.label}</span>
                    </AppLink>
                  ) : (
                    <span className="crumb-current" aria-current={isLast ? "page" : undefined}>
                      {item.icon}
                      <span>{item.label}</span>
                    </span>
                  )}
                </span>
              </Fragment>
            );
          })}
        </nav>
      ) : (
        <h1 className="topbar-title">{title}</h1>
      )}
      <div className="topbar-actions">{actions}</div>
    </header>
  );
}
