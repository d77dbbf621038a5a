export { ErrorLine, failureText, READ_FAILED_TEXT, type ErrorLineProps } from "./ErrorLine";
export { ViewBoundary } from "./ViewBoundary";
