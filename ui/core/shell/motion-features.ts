// What the recent list's animations need (layout included), loaded after the shell's first render.
export { domMax as default } from "motion/react";
