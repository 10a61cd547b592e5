// Entry point: mounts the page into #root.
import { render } from "solid-js/web";
import "./styles/app.css";

function App() {
  return <main class="app">Quendry Photo Cleaner</main>;
}

render(() => <App />, document.getElementById("root")!);
