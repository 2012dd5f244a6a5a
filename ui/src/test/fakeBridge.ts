// A recording stand-in for the shell's page bridge: tests answer commands by name and emit
// events the way the shell does (runCallback with {event, id, payload}).
import type { ShellBridge } from "../api/ipc";

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

type Handler = (args: Record<string, unknown> | undefined) => unknown;

export interface FakeBridge {
  calls: RecordedCall[];
  callbacks: Map<number, (payload: unknown) => void>;
  listeners: Map<number, { event: string; handler: number }>;
  on(cmd: string, handler: Handler): FakeBridge;
  emit(event: string, payload?: unknown): void;
  commands(): string[];
  callsOf(cmd: string): RecordedCall[];
}

// Installs the fake on window and returns it. A handler's return value is the reply (a
// promise is awaited); a thrown value becomes the rejection, like the shell's error text.
export function installFakeBridge(): FakeBridge {
  const handlers = new Map<string, Handler>();
  const callbacks = new Map<number, (payload: unknown) => void>();
  const listeners = new Map<number, { event: string; handler: number }>();
  let nextCallback = 1;
  let nextEvent = 100;
  const calls: RecordedCall[] = [];

  const bridge: ShellBridge = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      if (cmd === "plugin:event|listen" && !handlers.has(cmd)) {
        const id = nextEvent++;
        listeners.set(id, { event: args!.event as string, handler: args!.handler as number });
        return Promise.resolve(id);
      }
      if (cmd === "plugin:event|unlisten" && !handlers.has(cmd)) {
        listeners.delete(args!.eventId as number);
        return Promise.resolve(null);
      }
      const h = handlers.get(cmd);
      if (!h) return Promise.reject(`no fake reply for ${cmd}`);
      try {
        return Promise.resolve(h(args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    transformCallback(fn, once = false) {
      const id = nextCallback++;
      callbacks.set(id, (payload) => {
        if (once) callbacks.delete(id);
        fn(payload);
      });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    runCallback(id, payload) {
      callbacks.get(id)?.(payload);
    },
    convertFileSrc(path, protocol = "asset") {
      return `${protocol}://localhost/${encodeURIComponent(path)}`;
    },
  };
  window.__BRACKENFOLD_IPC__ = bridge;

  const fake: FakeBridge = {
    calls,
    callbacks,
    listeners,
    on(cmd, handler) {
      handlers.set(cmd, handler);
      return fake;
    },
    emit(event, payload = null) {
      for (const [id, l] of listeners) {
        if (l.event === event) bridge.runCallback(l.handler, { event, id, payload });
      }
    },
    commands: () => calls.map((c) => c.cmd),
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
  };
  return fake;
}

// A promise with its resolve/reject handles, to hold a reply back while a test looks.
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Lets every queued promise continuation run.
export async function flush(times = 10): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve();
}
