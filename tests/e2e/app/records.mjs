// Stored records for the suites, as the web client writes them, with only what a test changes
// spelled out there.

/** An evaluation record with the client's defaults. */
export function storedEval(id, fields = {}) {
    return {
        id, chipLabel: "新", chipBg: "#3B82F6", chipColor: "#ffffff", name: "", note: "", jdPreview: "", jd: "",
        status: "active", prefs: [], redlines: [], createdAt: "2026-12-01T08:00:00.000Z", deleted: false,
        deletedAt: null, detailPage: "evaluation-detail-v7.html", ...fields,
    };
}
