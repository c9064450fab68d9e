import { create } from "zustand";

interface LayoutState {
  isSidebarExpanded: boolean;
  isTabBarHidden: boolean;
  isHeaderHidden: boolean;
  setSidebarExpanded: (value: boolean) => void;
  toggleSidebar: () => void;
  setTabBarHidden: (value: boolean) => void;
  setHeaderHidden: (value: boolean) => void;
}

export const useLayoutStore = create<LayoutState>((set) => ({
  isSidebarExpanded: true,
  isTabBarHidden: false,
  isHeaderHidden: false,
  setSidebarExpanded: (value) => set({ isSidebarExpanded: value }),
  toggleSidebar: () => set((s) => ({ isSidebarExpanded: !s.isSidebarExpanded })),
  setTabBarHidden: (value) => set({ isTabBarHidden: value }),
  setHeaderHidden: (value) => set({ isHeaderHidden: value }),
}));
