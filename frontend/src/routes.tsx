import { lazy } from "react";
import { Navigate, type RouteObject } from "react-router";
import { DesktopLayout } from "./layout/DesktopLayout";
import HomeScreen from "./features/home/HomeScreen";
import TasksScreen from "./features/tasks/TasksScreen";
import HistoryScreen from "./features/history/HistoryScreen";
import DictionaryScreen from "./features/dictionary/DictionaryScreen";
import SettingsScreen from "./features/settings/SettingsScreen";
import { load_result_detail_screen } from "./features/history/resultDetailChunk";

// Screens that will pull in large libraries are chunks of their own, fetched on first visit.
const RecordingScreen = lazy(() => import("./features/recording/RecordingScreen"));
const ResultDetailScreen = lazy(load_result_detail_screen);
const McpScreen = lazy(() => import("./features/mcp/McpScreen"));
const ProfileScreen = lazy(() => import("./features/profile/ProfileScreen"));
const ByokSettings = lazy(() => import("./features/settings/ai/ByokSettings"));

const home = <Navigate to="/" replace />;

export const AppRoutes: RouteObject[] = [
  {
    path: "/",
    element: <DesktopLayout />,
    children: [
      { index: true, element: <HomeScreen /> },
      { path: "import", element: home },
      { path: "tasks", element: <TasksScreen /> },
      { path: "recording", element: <RecordingScreen /> },
      { path: "history", element: <HistoryScreen /> },
      { path: "history/:taskId", element: <ResultDetailScreen /> },
      { path: "dictionary", element: <DictionaryScreen /> },
      { path: "mcp", element: <McpScreen /> },
      { path: "ai", element: <Navigate to="/mcp" replace /> },
      { path: "profile", element: <ProfileScreen /> },
      { path: "settings/ai/:providerId?", element: <ByokSettings /> },
      { path: "settings/*", element: <SettingsScreen /> },
      { path: "me", element: home },
      { path: "me/about", element: home },
      { path: "*", element: home },
    ],
  },
];
