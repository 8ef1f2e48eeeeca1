import { ChevronRight } from "lucide-react";
import { Fragment, type ReactNode } from "react";

export interface BreadcrumbItem {
  icon?: ReactNode;
  label: string;
  onClick?: () => void;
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
                  {item.onClick && !isLast ? (
                    <button type="button" className="crumb-link" onClick={item.onClick}>
                      {item.icon}
                      <span>{item.label}</span>
                    </button>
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
