import { Clock, List, Mic, Plus, Settings, User } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useLocation } from "react-router";
import { useTaskStore } from "../features/tasks/taskStore";
import { useLayoutStore } from "../stores/layout";
import { McpMark } from "./McpMark";
import { SidebarItem } from "./SidebarItem";
import { RecordingIndicator } from "../features/recording/RecordingIndicator";

const ICON = 18;

export function Sidebar() {
  const { t } = useTranslation("common");
  const expanded = useLayoutStore((s) => s.isSidebarExpanded);
  const taskCount = useTaskStore((s) => s.activeTasks.length);
  const { pathname } = useLocation();
  // The tasks entry exists only while there are tasks or while their screen is open.
  const showTasks = taskCount > 0 || pathname === "/tasks";
  return (
    <nav
      aria-label={t("navigation")}
      data-expanded={expanded}
      className={`flex h-full shrink-0 flex-col justify-between pb-4 pt-11 transition-[width] duration-300 ease-in-out ${expanded ? "w-[192px]" : "w-14"}`}
    >
      <div className="flex flex-col gap-1 px-2">
        <SidebarItem to="/" icon={<Plus size={ICON} />} label={t("nav.newTranscription")} expanded={expanded} />
        {showTasks && (
          <SidebarItem
            to="/tasks"
            icon={<List size={ICON} />}
            label={t("nav.tasks")}
            expanded={expanded}
            badge={taskCount}
          />
        )}
        <SidebarItem to="/history" icon={<Clock size={ICON} />} label={t("nav.history")} expanded={expanded} />
        <SidebarItem
          to="/recording"
          icon={<Mic size={ICON} />}
          label={t("nav.recording")}
          expanded={expanded}
          indicator={<RecordingIndicator />}
        />
        <SidebarItem to="/mcp" icon={<McpMark size={ICON} />} label={t("nav.mcp")} expanded={expanded} />
        <SidebarItem to="/settings" icon={<Settings size={ICON} />} label={t("nav.settings")} expanded={expanded} />
      </div>
      <div className="flex flex-col gap-1 px-2">
        <SidebarItem to="/profile" icon={<User size={ICON} />} label={t("nav.profile")} expanded={expanded} />
      </div>
    </nav>
  );
}
