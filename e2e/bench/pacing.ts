// How Chromium paces its frames while a keystroke benchmark runs.
//
// At a display's 60 Hz a frame starts every 16.7 ms, so a keystroke waits for the next one: on a
// page holding one field the time from a key to its painted frame already reaches about 17 ms at
// the 95th percentile, whatever the page does. Drawing each frame as soon as it is asked for takes
// that wait out and leaves the page's own time from the key to the end of its painted frame.
// Both are printed; the second is the one a page can answer for.
export interface Pacing {
  name: string;
  flags: readonly string[];
}

export const PACINGS: readonly Pacing[] = [
  { name: "frames paced at 60 Hz", flags: [] },
  {
    name: "each frame drawn as soon as it is asked for (no wait for the display)",
    flags: ["--disable-frame-rate-limit", "--disable-gpu-vsync"],
  },
];
