// The backend stores font sizes as whole pixels, so a size is rounded after the clamp;
// anything that does not read as a number takes the smallest size.
export const MIN_FONT_SIZE = 10;
export const MAX_FONT_SIZE = 24;

export function clampFontSize(raw: string): number {
  const text = raw.trim();
  const value = text === '' ? 0 : Number(text);
  if (!Number.isFinite(value)) return MIN_FONT_SIZE;
  return Math.round(Math.max(MIN_FONT_SIZE, Math.min(MAX_FONT_SIZE, value)));
}
