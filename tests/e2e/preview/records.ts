// Small stored records for the specs, with only what each test changes spelled out there.
let evalNumber = 0;

export function storedEval(fields: Record<string, unknown> = {}): Record<string, unknown> {
  evalNumber += 1;
  return {
    id: `E${String(evalNumber).padStart(5, "0")}`,
    chipLabel: "新",
    chipBg: "#3B82F6",
    chipColor: "#ffffff",
    name: "",
    note: "",
    jdPreview: "",
    jd: "",
    status: "active",
    prefs: [],
    redlines: [],
    createdAt: "2026-12-01T08:00:00.000Z",
    deleted: false,
    deletedAt: null,
    detailPage: "evaluation-detail-v7.html",
    ...fields,
  };
}

export function storedCandidate(name: string, total: number): Record<string, unknown> {
  return {
    name,
    fileName: `${name}.pdf`,
    filePath: `/resumes/${name}.pdf`,
    fileSize: 1000,
    charCount: 800,
    status: "done",
    total,
    hardTotal: total,
    softTotal: total,
    dimensions: [],
    summary: "",
    pros: [],
    cons: [],
    redLineTriggered: false,
    redLineReason: null,
  };
}

export function storedBatch(id: string, evalId: string, fields: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id,
    evalId,
    evalName: "",
    status: "done",
    dateStr: "2026-12-01",
    timeStr: "09:00",
    endStr: "09:10",
    resumeCount: 0,
    candidates: [],
    progress: 0,
    total: 0,
    phase: "scoring",
    runsCount: 1,
    jdSnapshot: "",
    prefsSnapshot: [],
    redlinesSnapshot: [],
    folderSnapshot: "/resumes",
    fileNames: [],
    files: [],
    rubricSnapshot: null,
    rubricSnapshotHash: null,
    ...fields,
  };
}

/** A favourite of 张伟 from batch B00001 of evaluation E00001, as the result drawer's star saves it. */
export function storedFavorite(fields: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id: "fav_1",
    candidateName: "张伟",
    fileName: "张伟.pdf",
    filePath: "/resumes/张伟.pdf",
    evalId: "E00001",
    evalName: "后端工程师",
    batchId: "B00001",
    scores: { hardTotal: 40, softTotal: 41, dimensions: [] },
    summary: "",
    pros: [],
    cons: [],
    redLineTriggered: false,
    redLineReason: null,
    savedAt: "2026-12-01T09:20:00.000Z",
    ...fields,
  };
}
