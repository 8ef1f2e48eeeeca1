// Pieces that the result drawer and the favourites drawer both show, each under its own class
// prefix ("drawer" or "fav-drawer").
import { TriangleAlert } from "lucide-react";
import type { TFunction } from "../../i18n";
import { subBar } from "./drawerContent";

type Prefix = "drawer" | "fav-drawer";

/** The hard and soft sub-totals as bars; a zero of a red-line candidate shows in the error colour. */
export function SubBars({ prefix, hard, soft, redLine, t }: { prefix: Prefix; hard: unknown; soft: unknown; redLine: boolean; t: TFunction }) {
  const rows = [
    { key: "hard", label: t("common.hard"), value: hard },
    { key: "soft", label: t("common.soft"), value: soft },
  ].map((row) => ({ ...row, ...subBar(row.value, redLine) }));
  return (
    <div className={`${prefix}-subs`}>
      {rows.map((row) => (
        <div key={row.key} className={`${prefix}-sub-row ${row.key}${row.alarm ? " alarm" : ""}`}>
          <span className={`${prefix}-sub-label`}>{row.label}</span>
          <span className={`${prefix}-sub-bar-wrap`}>
            <span className={`${prefix}-sub-bar`} style={{ width: `${row.percent}%` }} />
          </span>
          <span className={`${prefix}-sub-val`}>{typeof row.value === "number" ? row.value : 0}</span>
        </div>
      ))}
    </div>
  );
}

export function TagRows({ prefix, pros, cons, prosTitle, consTitle }: { prefix: Prefix; pros: string[]; cons: string[]; prosTitle: string; consTitle: string }) {
  const sections = [
    { key: "pos", title: prosTitle, items: pros },
    { key: "neg", title: consTitle, items: cons },
  ];
  return (
    <>
      {sections
        .filter((section) => section.items.length > 0)
        .map((section) => (
          <section key={section.key}>
            <h4 className={`${prefix}-section-title`}>{section.title}</h4>
            <div className={`${prefix}-tag-row`}>
              {section.items.map((item, index) => (
                <span key={index} className={`${prefix}-tag-${section.key}`}>
                  {item}
                </span>
              ))}
            </div>
          </section>
        ))}
    </>
  );
}

export function RedlineCard({ className, title, reason }: { className: "redline-card" | "fav-redline-card"; title: string; reason: string }) {
  return (
    <div className={className}>
      <div className={`${className}-header`}>
        <TriangleAlert aria-hidden />
        <span>{title}</span>
      </div>
      <div className={`${className}-rule`}>{reason}</div>
    </div>
  );
}
