// A one-page PDF with a few lines of Latin text in a standard font, written from scratch so the
// suites need no sample file: enough for text extraction and for the web view's PDF viewer.
import fs from "node:fs";
import path from "node:path";

function escapeText(text) {
    return text.replace(/[\\()]/g, (c) => `\\${c}`);
}

export function onePagePdf(lines) {
    const content = ["BT", "/F1 14 Tf", "72 760 Td", "18 TL", ...lines.map((line) => `(${escapeText(line)}) '`), "ET"].join("\n");
    const objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        `<< /Length ${Buffer.byteLength(content, "latin1")} >>\nstream\n${content}\nendstream`,
    ];
    let body = "%PDF-1.4\n";
    const offsets = [];
    objects.forEach((object, index) => {
        offsets.push(Buffer.byteLength(body, "latin1"));
        body += `${index + 1} 0 obj\n${object}\nendobj\n`;
    });
    const xref = Buffer.byteLength(body, "latin1");
    body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
    body += offsets.map((offset) => `${String(offset).padStart(10, "0")} 00000 n \n`).join("");
    body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
    return Buffer.from(body, "latin1");
}

export function writePdf(file, lines) {
    fs.writeFileSync(file, onePagePdf(lines));
}

/** What a resume folder holds beside its resumes: neither is one of its resumes. */
export function writeNonResumes(folder) {
    fs.mkdirSync(path.join(folder, "旧"), { recursive: true });
    writePdf(path.join(folder, "旧", "不算.pdf"), ["nested"]);
    fs.writeFileSync(path.join(folder, "说明.txt"), "not a resume");
}
