// Reads an XLSX workbook back as the suites need it: each sheet by its name, as rows of cell
// values (numbers as numbers, texts as texts, an empty cell as undefined). An XLSX file is a zip
// of XML parts; this reads the workbook, its relations, the shared strings and the sheets.
import { strFromU8, unzipSync } from "fflate";

const entities = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };

function unescapeXml(text) {
    return text.replace(/&(#x[0-9a-f]+|#\d+|\w+);/gi, (whole, name) => {
        if (name.startsWith("#x") || name.startsWith("#X")) return String.fromCodePoint(parseInt(name.slice(2), 16));
        if (name.startsWith("#")) return String.fromCodePoint(Number(name.slice(1)));
        return entities[name] ?? whole;
    });
}

function attribute(tag, name) {
    const match = new RegExp(`\\s${name}="([^"]*)"`).exec(tag);
    return match ? unescapeXml(match[1]) : undefined;
}

// The text of a string item: every <t> run in it, joined (rich text has several).
function itemText(xml) {
    return [...xml.matchAll(/<t(?:\s[^>]*)?>([\s\S]*?)<\/t>|<t(?:\s[^>]*)?\/>/g)].map((m) => unescapeXml(m[1] ?? "")).join("");
}

function columnIndex(reference) {
    let index = 0;
    for (const letter of /^[A-Z]+/.exec(reference)[0]) index = index * 26 + (letter.charCodeAt(0) - 64);
    return index - 1;
}

function sheetRows(xml, sharedStrings) {
    const rows = [];
    for (const [, rowTag, rowBody] of xml.matchAll(/<row(\s[^>]*)?>([\s\S]*?)<\/row>/g)) {
        const row = [];
        for (const [, cellTag, cellBody = ""] of rowBody.matchAll(/<c(\s[^>]*?)(?:\/>|>([\s\S]*?)<\/c>)/g)) {
            const type = attribute(cellTag, "t");
            const value = /<v>([\s\S]*?)<\/v>/.exec(cellBody)?.[1];
            let cell;
            if (type === "s") cell = sharedStrings[Number(value)];
            else if (type === "inlineStr") cell = itemText(/<is>([\s\S]*?)<\/is>/.exec(cellBody)?.[1] ?? "");
            else if (type === "str") cell = unescapeXml(value ?? "");
            else if (type === "b") cell = value === "1";
            else if (value !== undefined) cell = Number(value);
            row[columnIndex(attribute(cellTag, "r"))] = cell;
        }
        rows[Number(attribute(`<row${rowTag ?? ""}>`, "r") ?? rows.length + 1) - 1] = row;
    }
    return Array.from(rows, (row) => row ?? []);
}

/** Answers [{name, rows}] in the workbook's order of sheets; throws when the bytes are no workbook. */
export function readWorkbook(bytes) {
    const parts = unzipSync(new Uint8Array(bytes));
    const part = (name) => {
        if (!parts[name]) throw new Error(`the workbook has no part ${name}`);
        return strFromU8(parts[name]);
    };
    const sharedStrings = parts["xl/sharedStrings.xml"]
        ? [...part("xl/sharedStrings.xml").matchAll(/<si>([\s\S]*?)<\/si>/g)].map((m) => itemText(m[1]))
        : [];
    const targets = new Map(
        [...part("xl/_rels/workbook.xml.rels").matchAll(/<Relationship\s[^>]*>/g)].map(([tag]) => [attribute(tag, "Id"), attribute(tag, "Target")]),
    );
    return [...part("xl/workbook.xml").matchAll(/<sheet\s[^>]*>/g)].map(([tag]) => {
        const target = targets.get(attribute(tag, "r:id"));
        const file = target.startsWith("/") ? target.slice(1) : `xl/${target}`;
        return { name: attribute(tag, "name"), rows: sheetRows(part(file), sharedStrings) };
    });
}
