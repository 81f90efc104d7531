import { invoke, listen } from "../bridge/ipc";
import { cmd, on, onBare, type Listener } from "./core";

export interface AuthState {
  isAuthenticated: boolean;
  token: string | null;
}

export const authApi = {
  getAuthState: () => invoke<AuthState>("get_auth_state"),
  signIn: cmd("sign_in"),
  saveToken: (token: string) => invoke<void>("save_token", { token }),
  refreshToken: (token: string) => invoke<string>("refresh_token", { token }),
  signOut: cmd("sign_out"),
  clearToken: cmd("clear_token"),
  validateToken: (token: string) => invoke<unknown>("validate_token", { token }),
  onCallbackSuccess: (cb: Listener<string>) => listen<{ token: string }>("auth:callback-success", (p) => cb(p?.token)),
  onCallbackError: on<unknown>("auth:callback-error"),
  onSignedOut: onBare("auth:signed-out"),
};
