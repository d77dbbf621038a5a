import { lazy, Suspense } from "react";
import { Navigate, Route, Routes } from "react-router";

// A signed-in start never shows the sign-in screen: it loads when first shown.
const Login = lazy(() => import("./Login").then((module) => ({ default: module.Login })));

/** The signed-out route table: "/" is the sign-in screen; every other path is replaced by "/". */
export function RouterNoUath() {
  return (
    <Routes>
      <Route
        path="/"
        element={
          <Suspense fallback={null}>
            <Login />
          </Suspense>
        }
      />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
