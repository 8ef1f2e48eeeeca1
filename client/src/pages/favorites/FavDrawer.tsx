import { StarOff, X } from "lucide-react";
import { AppLink } from "../../frame/AppLink";
import type { TFunction } from "../../i18n";
import type { Favorite } from "../../store/records";
import { RedlineCard, SubBars, TagRows } from "../batch/drawerParts";
import { nonEmptyText, textOf, textsOf } from "../../store/values";
import { formatSavedAt, scoresOf, totalText } from "./favoritesView";

export interface FavDrawerProps {
  favorite: Favorite;
  t: TFunction;
  close: () => void;
  askRemoval: (id: string, name: string) => void;
}

/** The content of the open favourites drawer: the saved copy of one candidate. */
export function FavDrawer({ favorite, t, close, askRemoval }: FavDrawerProps) {
  const redLine = favorite.redLineTriggered === true;
  const scores = scoresOf(favorite);
  const name = textOf(favorite.candidateName);
  const evalId = textOf(favorite.evalId);
  const batchId = textOf(favorite.batchId);
  const evalName = nonEmptyText(favorite.evalName) ?? t("common.unnamed_eval");
  const redLineReason = nonEmptyText(favorite.redLineReason);
  const savedAt = nonEmptyText(favorite.savedAt);
  return (
    <>
      <div className="fav-drawer-header">
        <div className="fav-drawer-header-info">
          <div className="fav-drawer-name">{name}</div>
          <div className="fav-drawer-score-row">
            {redLine ? (
              <span className="fav-drawer-score redline">--</span>
            ) : (
              <>
                <span className="fav-drawer-score">{totalText(favorite)}</span>
                <span className="fav-drawer-score-label">{t("fav.out_of_100")}</span>
              </>
            )}
          </div>
          <SubBars prefix="fav-drawer" hard={scores.hardTotal} soft={scores.softTotal} redLine={redLine} t={t} />
        </div>
        <button type="button" className="fav-drawer-close" aria-label={t("common.close")} onClick={close}>
          <X aria-hidden />
        </button>
      </div>
      <div className="fav-drawer-body">
        {redLine && redLineReason && <RedlineCard className="fav-redline-card" title={t("fav.redline_unknown")} reason={redLineReason} />}
        <section>
          <h4 className="fav-drawer-section-title">{t("fav.summary")}</h4>
          <p className="fav-drawer-eval-text">{nonEmptyText(favorite.summary) ?? t("fav.no_summary")}</p>
        </section>
        <TagRows prefix="fav-drawer" pros={textsOf(favorite.pros)} cons={textsOf(favorite.cons)} prosTitle={t("fav.pros")} consTitle={t("fav.cons")} />
        <section className="fav-drawer-source">
          <h4 className="fav-drawer-section-title">{t("fav.source")}</h4>
          <div className="fav-drawer-source-row">
            <span>{t("fav.eval_label")}</span>
            <AppLink to={`/evaluation/${evalId}`} className="fav-drawer-source-link" title={evalName}>
              {evalName}
            </AppLink>
          </div>
          <div className="fav-drawer-source-row">
            <span>{t("fav.batch_label")}</span>
            <AppLink to={`/batch/${batchId}`} className="fav-drawer-source-link" title={batchId}>
              {batchId}
            </AppLink>
          </div>
          {savedAt && <div className="fav-drawer-saved-at">{t("fav.fav_at", { date: formatSavedAt(savedAt) })}</div>}
        </section>
        <button type="button" className="fav-drawer-unfav-btn" onClick={() => askRemoval(favorite.id, name)}>
          <StarOff aria-hidden />
          {t("fav.remove")}
        </button>
      </div>
    </>
  );
}
