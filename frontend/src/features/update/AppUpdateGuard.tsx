import { useEffect } from "react";
import { UpdateDialog } from "./UpdateDialog";
import { useUpdateStore } from "./updateStore";

/** Mounted once by the desktop layout: the start-up check and the update dialog. */
export default function AppUpdateGuard() {
  useEffect(() => {
    void useUpdateStore.getState().checkOnStartup();
  }, []);
  return <UpdateDialog />;
}
