import { Navigate, Route, Routes } from "react-router";
import { Login } from "./Login";

/** The signed-out route table: "/" is the sign-in screen; every other path is replaced by "/". */
export function RouterNoUath() {
  return (
    <Routes>
      <Route path="/" element={<Login />} />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
