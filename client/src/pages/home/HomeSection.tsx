import { ChevronRight } from "lucide-react";
import { useState } from "react";
import { useT, type TranslationKey } from "../../i18n";
import { EvalRow } from "./EvalRow";
import type { HomeEvalView, SectionId } from "./homeModel";

const sectionTitles: Record<SectionId, TranslationKey> = {
  draft: "home.section_draft",
  active: "home.section_active",
  archived: "home.section_archived",
  deleted: "home.section_deleted",
};

export interface HomeSectionProps {
  id: SectionId;
  items: HomeEvalView[];
  onRowClick: (view: HomeEvalView) => void;
  onDelete?: (evalId: string) => void;
  isDeleted: boolean;
}

export function HomeSection({ id, items, onRowClick, onDelete, isDeleted }: HomeSectionProps) {
  const t = useT();
  const [open, setOpen] = useState(id === "draft" || id === "active");
  if (items.length === 0) return null;
  return (
    <section>
      <button
        type="button"
        className={open ? "section-header open" : "section-header"}
        data-section={id}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <ChevronRight className="section-chevron" aria-hidden />
        <span className="section-title">{t(sectionTitles[id])}</span>
        <span className="section-count">{items.length}</span>
      </button>
      {open &&
        items.map((view) => (
          <EvalRow
            key={view.id}
            ev={view}
            onClick={() => onRowClick(view)}
            onDelete={onDelete}
            isDeleted={isDeleted}
          />
        ))}
    </section>
  );
}
