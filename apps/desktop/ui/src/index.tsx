import './styles/base.css';
import './sidebar/sidebar.css';
import './agents/agents.css';
import { mount } from './mount';

mount();
