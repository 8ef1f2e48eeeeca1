// The settings' writers of the profile and the preferences, and the text-size levels.
import type { Prefs, Profile } from "../../store/records";
import { loadPrefs, savePrefs, saveProfile } from "../../store/store";

export interface TextSizeLevel {
  level: number;
  /** The size label's number of points. */
  points: number;
  /** How far the slider's track is filled, in percent. */
  fill: number;
}

export const textSizeLevels: readonly TextSizeLevel[] = [
  { level: 0, points: 14, fill: 0 },
  { level: 1, points: 15, fill: 50 },
  { level: 2, points: 16, fill: 100 },
];

/** A stored size that is not one of the levels reads as the default, as the zoom does. */
export function textSizeLevel(value: unknown): TextSizeLevel {
  return textSizeLevels.find((entry) => entry.level === value) ?? textSizeLevels[0]!;
}

export function sizeLabel(level: number): string {
  return `${textSizeLevel(level).points} pt`;
}

/**
 * Reads the preferences afresh and writes them back with the new size alone changed, so that a
 * language chosen meanwhile stays. Answers the record written.
 */
export function saveTextSize(level: number): Prefs {
  const prefs: Prefs = { ...loadPrefs(), fontSize: level };
  savePrefs(prefs);
  return prefs;
}

export interface ProfileFields {
  name: string;
  company: string;
  email: string;
}

export function profileFields(profile: Profile): ProfileFields {
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  return { name: text(profile.name), company: text(profile.company), email: text(profile.email) };
}

/** Stores the three fields trimmed; an empty field is stored as the empty text. */
export function saveTrimmedProfile(fields: ProfileFields): Profile {
  const profile: Profile = { name: fields.name.trim(), company: fields.company.trim(), email: fields.email.trim() };
  saveProfile(profile);
  return profile;
}
