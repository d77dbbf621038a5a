// The recent list's animations (entering, leaving, moving up), loaded beside the shell rather than
// before its first render.
export { AnimatePresence, motion } from "motion/react";
