import { Component, type ErrorInfo, type ReactNode } from "react";
import { ErrorLine } from "./ErrorLine";

interface Props {
  children: ReactNode;
  /** What broke, for the console line ("screen /chat/:id", "message 42"). */
  name: string;
  /** The short text shown in place of the broken view. */
  message: string;
  /** Changing it clears a caught failure (a new route, a new message). */
  resetKey?: unknown;
  className?: string;
}

interface State {
  error: Error | null;
  caughtWith: unknown;
}

/**
 * Holds a rendering failure inside one view (a routed screen, one message): the view gives way to
 * an error line with "Riprova", and everything around it stays usable.
 */
export class ViewBoundary extends Component<Props, State> {
  state: State = { error: null, caughtWith: undefined };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    return state.caughtWith === props.resetKey ? null : { error: null, caughtWith: props.resetKey };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error(`${this.props.name} failed to render:`, error, info.componentStack);
  }

  private retry = (): void => {
    this.setState({ error: null });
  };

  render(): ReactNode {
    if (!this.state.error) return this.props.children;
    return (
      <div data-slot="view-failed" className={this.props.className}>
        <ErrorLine message={this.props.message} onRetry={this.retry} />
      </div>
    );
  }
}
