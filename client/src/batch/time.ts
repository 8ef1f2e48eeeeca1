// The local date and time forms that stamp a batch's start and end.

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/** The local date as YYYY-MM-DD. */
export function formatDate(time: Date | number = new Date()): string {
  const date = new Date(time);
  return `${String(date.getFullYear()).padStart(4, "0")}-${twoDigits(date.getMonth() + 1)}-${twoDigits(date.getDate())}`;
}

/** The local time as HH:MM on the 24-hour clock. */
export function formatTime(time: Date | number = new Date()): string {
  const date = new Date(time);
  return `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;
}
