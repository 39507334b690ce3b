import { render } from 'solid-js/web';
import { App } from './App';
import { ThemeProvider } from './theme/ThemeProvider';

/** Renders the page into #root; without it nothing renders and no command is sent. */
export function mount(doc: Document = document): () => void {
  const root = doc.getElementById('root');
  if (!root) throw new Error('#root element missing');
  return render(
    () => (
      <ThemeProvider>
        <App />
      </ThemeProvider>
    ),
    root,
  );
}
